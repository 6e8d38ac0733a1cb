# The build for WebAssembly (emcmake cmake): the same machine, program and headless front
# end, with two front ends of the browser's own.  Nothing is fetched: no emscripten port
# (SDL2, FreeType, libpng) is used, so the page draws through the render code onto a
# canvas, the character generator reads glyph tables the native build wrote from the
# fonts, and pictures are written by a small PNG writer of the host.
#
#   v2pedit.js / .wasm     the headless front end under node, files through node's own
#                          file system (NODERAWFS): what the tests run against the native one
#   site/                  the page: index.html, its script, the page front end, the glyphs
#                          and the demo game folder
#
# V2P_NATIVE_BUILD names the native build tree that made the glyph tables and the demo
# folder (tools/web builds it first), and whose test_web compares the two builds.
set(V2P_NATIVE_BUILD "${CMAKE_SOURCE_DIR}/build" CACHE PATH "native build tree")

# Emscripten's runtime is built for the browser and for node alike; its optimiser needs
# Debian's acorn, which a node from elsewhere on PATH does not see: here while this tree
# is configured, and around every link, which is where the optimiser runs (a plain
# `cmake --build build-web` has no NODE_PATH of its own).
set(ENV{NODE_PATH} /usr/share/nodejs)
set_property(GLOBAL PROPERTY RULE_LAUNCH_LINK "${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs")

# WebAssembly's 128-bit vectors (every browser of the last years and node have them): the
# kernels' 16-byte vector instances are lowered to them instead of to single bytes.
add_compile_options(-msimd128)

file(GLOB_RECURSE MACHINE_SOURCES CONFIGURE_DEPENDS src/machine/*.cpp)
list(FILTER MACHINE_SOURCES EXCLUDE REGEX ".*/machine/(shared_library|run)\\.cpp$")
# The console's CP932 conversion as a table the native build wrote (v2pcodes).
list(APPEND MACHINE_SOURCES ${V2P_NATIVE_BUILD}/glyphs/cp932_table.cpp)
add_library(v2p_machine STATIC ${MACHINE_SOURCES})
target_include_directories(v2p_machine PUBLIC ${CMAKE_BINARY_DIR}/include/machine)

file(GLOB_RECURSE PROGRAM_SOURCES CONFIGURE_DEPENDS
  src/pc98/*.cpp src/text/*.cpp src/wm/*.cpp src/input/*.cpp src/app/*.cpp)
add_library(v2p_program STATIC ${PROGRAM_SOURCES})
target_include_directories(v2p_program PUBLIC ${CMAKE_BINARY_DIR}/include/program)
target_link_libraries(v2p_program PUBLIC v2p_machine)

file(GLOB HOST_SOURCES CONFIGURE_DEPENDS src/host/*.cpp)
list(FILTER HOST_SOURCES EXCLUDE REGEX ".*/host/(main|sdl|sdl_[a-z_]+|web_[a-z_]+)\\.cpp$")
list(APPEND HOST_SOURCES src/host/sdl_module.cpp)  # says there is no SDL front end here
add_library(v2p_host STATIC ${HOST_SOURCES})
target_include_directories(v2p_host PUBLIC ${CMAKE_BINARY_DIR}/include/host)
target_link_libraries(v2p_host PUBLIC v2p_machine)

# The program's own context (machine/run.cpp) is built into each program: the headless
# one ends its run with a jump on the caller's stack (8 MB, as the native program's own);
# the page's is an emscripten fiber, which lives on Asyncify, as the page's waits do.
set(V2P_WASM_LINK -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864)

add_executable(v2pedit src/host/main.cpp src/machine/run.cpp)
target_link_libraries(v2pedit PRIVATE v2p_host v2p_program)
target_link_options(v2pedit PRIVATE ${V2P_WASM_LINK} -sTOTAL_STACK=8388608 -sEXIT_RUNTIME=1
  -sENVIRONMENT=node -sNODERAWFS=1 -sEXPORTED_RUNTIME_METHODS=[ENV]
  --pre-js ${CMAKE_SOURCE_DIR}/web/node_pre.js --js-library ${CMAKE_SOURCE_DIR}/web/node_sync.js)
set_target_properties(v2pedit PROPERTIES SUFFIX .js
  LINK_DEPENDS "${CMAKE_SOURCE_DIR}/web/node_pre.js;${CMAKE_SOURCE_DIR}/web/node_sync.js")

# The page: its front end and main, the script and the page, the glyph tables and the
# demo game folder, all in site/, which any static web server can serve.
set(V2P_SITE ${CMAKE_BINARY_DIR}/site)
add_executable(v2pedit-page src/host/web_main.cpp src/host/web_page.cpp src/host/web_drive.cpp
  src/machine/run.cpp)
target_link_libraries(v2pedit-page PRIVATE v2p_host v2p_program)
target_compile_definitions(v2pedit-page PRIVATE V2P_RUN_FIBERS=1)
# The browser compiles each function at its first call, on the page's own thread, in a
# time that grows faster than the function's size: so the optimiser does not merge every
# function called from one place into its caller (the DOS calls into one, the settings
# and start-up into main), which made the first frame wait for ~50 KB functions of which
# start-up runs a few lines.
target_link_options(v2pedit-page PRIVATE ${V2P_WASM_LINK} -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=262144
  -sBINARYEN_EXTRA_PASSES=--one-caller-inline-max-function-size=20
  -sENVIRONMENT=web -sEXIT_RUNTIME=0
  -sFORCE_FILESYSTEM=1 -sEXPORTED_RUNTIME_METHODS=[FS,addRunDependency,removeRunDependency])
set_target_properties(v2pedit-page PROPERTIES SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${V2P_SITE})
set(V2P_SITE_FILES)
foreach(file index.html page.js)
  add_custom_command(OUTPUT ${V2P_SITE}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/web/${file} ${V2P_SITE}/${file}
    DEPENDS web/${file})
  list(APPEND V2P_SITE_FILES ${V2P_SITE}/${file})
endforeach()
foreach(file shnmk16.glyphs shnm8x16r.glyphs)
  add_custom_command(OUTPUT ${V2P_SITE}/glyphs/${file}
    COMMAND ${CMAKE_COMMAND} -E copy ${V2P_NATIVE_BUILD}/glyphs/${file} ${V2P_SITE}/glyphs/${file}
    DEPENDS ${V2P_NATIVE_BUILD}/glyphs/${file})
  list(APPEND V2P_SITE_FILES ${V2P_SITE}/glyphs/${file})
endforeach()
add_custom_command(OUTPUT ${V2P_SITE}/demo/unit.dat
  COMMAND ${V2P_NATIVE_BUILD}/v2pdemo ${V2P_SITE}/demo
  DEPENDS ${V2P_NATIVE_BUILD}/v2pdemo
  COMMENT "Writing the demo game folder")
list(APPEND V2P_SITE_FILES ${V2P_SITE}/demo/unit.dat)
add_custom_target(v2pedit_site ALL DEPENDS ${V2P_SITE_FILES})

# The tests of this build against the native one (tests/web, built in the native tree).
enable_testing()
find_program(V2P_NODE node REQUIRED)
# One CTest test per test case, as the native build's gtest_discover_tests makes them:
# the list is read from test_web when this tree is configured, and again whenever
# test_web is built anew.
set(V2P_WEB_TESTS)
if(EXISTS ${V2P_NATIVE_BUILD}/test_web)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${V2P_NATIVE_BUILD}/test_web)
  execute_process(COMMAND ${V2P_NATIVE_BUILD}/test_web --gtest_list_tests
                  OUTPUT_VARIABLE listing RESULT_VARIABLE listed)
  if(listed EQUAL 0)
    string(REPLACE "\n" ";" lines "${listing}")
    foreach(line ${lines})
      if(line MATCHES "^([^ #][^ ]*)\\.")
        set(suite ${CMAKE_MATCH_1})
      elseif(line MATCHES "^  ([^ #]+)")
        list(APPEND V2P_WEB_TESTS ${suite}.${CMAKE_MATCH_1})
      endif()
    endforeach()
  endif()
endif()
if(NOT V2P_WEB_TESTS)
  message(WARNING "no test list from ${V2P_NATIVE_BUILD}/test_web: build it first (tools/web does)")
  set(V2P_WEB_TESTS *)
endif()
foreach(test ${V2P_WEB_TESTS})
  add_test(NAME ${test} COMMAND ${V2P_NATIVE_BUILD}/test_web --gtest_filter=${test})
  set_tests_properties(${test} PROPERTIES LABELS web
    ENVIRONMENT "V2P_WEB_BUILD=${CMAKE_BINARY_DIR};V2P_NODE=${V2P_NODE}")
endforeach()
