# The layers' one-way rule, checked on every source's include lines:
#   cmake -DSRC=<source dir> -P cmake/layers.cmake
# Each folder lists the folders its files may include (its own always). A file that includes
# any other fails the check and is named with the include.
cmake_minimum_required(VERSION 3.16)
set(LAYERS
  "rtl:pc"
  "pc:rtl"
  "support:rtl,pc"
  "terminal:door,support,rtl,pc"
  "door:terminal,support,rtl,pc"
  "sysop:door,terminal,support,rtl,pc"
  "game:sysop,door,terminal,support,rtl,pc"
  "resettool:support,rtl,pc"
  "setuptool:game,sysop,door,terminal,support,rtl,pc"
  "server:game,sysop,door,terminal,support,rtl,pc"
)
if(NOT SRC)
  message(FATAL_ERROR "usage: cmake -DSRC=<source dir> -P layers.cmake")
endif()
set(bad 0)
foreach(entry IN LISTS LAYERS)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 folder)
  list(GET parts 1 allowed)
  string(REPLACE "," ";" allowed "${allowed}")
  list(APPEND allowed "${folder}")
  file(GLOB_RECURSE files RELATIVE "${SRC}" "${SRC}/${folder}/*.h" "${SRC}/${folder}/*.cpp")
  foreach(f IN LISTS files)
    file(STRINGS "${SRC}/${f}" incs REGEX "^#include \"[^\"]+\"")
    foreach(line IN LISTS incs)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" path "${line}")
      if(NOT path MATCHES "/")
        continue()   # a header beside the file (generated, or a unit's own detail)
      endif()
      string(REGEX REPLACE "/.*" "" target "${path}")
      if(NOT target IN_LIST allowed)
        message(SEND_ERROR "${f}: includes ${path}: ${folder}/ may include only ${allowed}")
        math(EXPR bad "${bad} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad EQUAL 0)
  message(STATUS "layers: every include goes down")
endif()
