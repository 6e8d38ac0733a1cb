# The maintainer named in the Debian package and its changelog, found as Debian's own
# tools (dch, dh_make) find one, so that no made-up address ever ships.  In order: the one
# given (-DV2P_PACKAGE_MAINTAINER); DEBFULLNAME and DEBEMAIL (DEBEMAIL may hold
# "Name <address>" alone); the source tree's git identity.  Empty when none is found.
function(v2p_find_maintainer out given source_dir)
  if(NOT given STREQUAL "")
    set(${out} "${given}" PARENT_SCOPE)
    return()
  endif()
  set(name "$ENV{DEBFULLNAME}")
  set(address "$ENV{DEBEMAIL}")
  if(address MATCHES "^(.*[^ ]) *<([^>]+)>$")
    set(name "${CMAKE_MATCH_1}")
    set(address "${CMAKE_MATCH_2}")
  endif()
  if(address STREQUAL "")
    find_program(V2P_GIT git)
    if(V2P_GIT)
      execute_process(COMMAND ${V2P_GIT} -C "${source_dir}" config user.name
                      OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      execute_process(COMMAND ${V2P_GIT} -C "${source_dir}" config user.email
                      OUTPUT_VARIABLE address OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
  endif()
  if(name STREQUAL "" OR address STREQUAL "")
    set(${out} "" PARENT_SCOPE)
  else()
    set(${out} "${name} <${address}>" PARENT_SCOPE)
  endif()
endfunction()

# doc/changelog and doc/changelog.gz under `binary_dir`, its trailer naming `maintainer`.
function(v2p_write_changelog source_dir binary_dir version maintainer date)
  set(V2P_PACKAGE_VERSION "${version}")
  set(V2P_PACKAGE_MAINTAINER "${maintainer}")
  set(V2P_PACKAGE_DATE "${date}")
  configure_file(${source_dir}/data/changelog.in ${binary_dir}/doc/changelog @ONLY)
  execute_process(COMMAND gzip -9 -n -f -k ${binary_dir}/doc/changelog RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "v2pedit: gzip could not compress ${binary_dir}/doc/changelog")
  endif()
endfunction()
