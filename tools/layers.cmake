# The include arrows that the per-layer include roots of the build cannot refuse: a system
# header (SDL, FreeType, POSIX) named from the program's folders, a program folder above
# src/pc98 reaching into the machine, and a relative path (..) out of a folder.  The build
# runs it as the `layers` test: cmake -DSOURCE_DIR=<tree> -P tools/layers.cmake
cmake_minimum_required(VERSION 3.20)

# Per folder of src/: the folders whose headers it may name in quotes.
set(allowed_machine machine)
set(allowed_pc98 pc98 machine)
set(allowed_app app wm text input pc98)
set(allowed_wm app wm text input pc98)
set(allowed_text app wm text input pc98)
set(allowed_input app wm text input pc98)
set(allowed_host host machine)
set(allowed_tool tool app pc98 machine host)
# The one host file that starts the program.
set(allowed_file_host/main.cpp app/program.h)
set(allowed_file_host/web_main.cpp app/program.h)

# The program's folders name no system header beyond the C++ standard library.
set(program_folders app wm text input pc98)
set(standard_headers
  algorithm any array atomic bit bitset cassert cctype cerrno cfloat charconv chrono cinttypes
  climits cmath compare concepts cstdarg cstddef cstdint cstdio cstdlib cstring ctime cwchar
  deque exception filesystem format functional initializer_list iomanip ios iosfwd iostream
  istream iterator limits list map memory new numeric optional ostream queue random ranges
  ratio set span sstream stack stdexcept string string_view system_error tuple type_traits
  typeinfo unordered_map unordered_set utility variant vector version)

set(faults "")
foreach(folder machine pc98 app wm text input host tool)
  file(GLOB_RECURSE files ${SOURCE_DIR}/src/${folder}/*.h ${SOURCE_DIR}/src/${folder}/*.cpp)
  foreach(path ${files})
    file(RELATIVE_PATH name ${SOURCE_DIR}/src ${path})
    file(STRINGS ${path} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${lines})
      if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]*)\"")
        set(header ${CMAKE_MATCH_1})
        if(header MATCHES "\\.\\.")
          list(APPEND faults "src/${name}: ${header}: no relative path out of a folder")
          continue()
        endif()
        if(header IN_LIST allowed_file_${name})
          continue()
        endif()
        string(REGEX REPLACE "/.*" "" top ${header})
        if(NOT top IN_LIST allowed_${folder})
          list(JOIN allowed_${folder} ", " allowed)
          list(APPEND faults "src/${name}: ${header}: src/${folder} may include only ${allowed}")
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]*)>")
        set(header ${CMAKE_MATCH_1})
        if(folder IN_LIST program_folders AND NOT header IN_LIST standard_headers)
          list(APPEND faults "src/${name}: <${header}>: the program includes no system header")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "Includes the layering forbids:\n${text}")
endif()
message(STATUS "layers: every include of src/ keeps to its layer")
