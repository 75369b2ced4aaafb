# The layers' one-way rule, checked on every source's include lines:
#   cmake -DSRC=<source dir> -P cmake/layers.cmake
# Each folder lists the folders its files may include (its own always); "pc" stands for every
# room of pc/, whose rooms are listed each with the rooms below it. A file that includes any
# other fails the check and is named with the include; so does a source left in pc/ itself.
cmake_minimum_required(VERSION 3.16)
set(LAYERS
  "rtl:pc"
  "pc/time:rtl"
  "pc/host:pc/time,rtl"
  "pc/cpu:pc/host,pc/time,rtl"
  "pc/line:pc/cpu,pc/host,pc/time,rtl"
  "pc/serial:pc/line,pc/cpu,pc/host,pc/time,rtl"
  "pc/console:pc/line,pc/cpu,pc/host,pc/time,rtl"
  "pc/bios:pc/console,pc/serial,pc/line,pc/cpu,pc/host,pc/time,rtl"
  "pc/dos:pc/bios,pc/console,pc/serial,pc/line,pc/cpu,pc/host,pc/time,rtl"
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
file(GLOB loose RELATIVE "${SRC}" "${SRC}/pc/*.h" "${SRC}/pc/*.cpp")
foreach(f IN LISTS loose)
  message(SEND_ERROR "${f}: a unit of pc/ belongs in one of its rooms")
  math(EXPR bad "${bad} + 1")
endforeach()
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
      if(path MATCHES "^pc/[^/]+/")
        string(REGEX REPLACE "^(pc/[^/]+)/.*" "\\1" target "${path}")
      else()
        string(REGEX REPLACE "/.*" "" target "${path}")
      endif()
      set(ok FALSE)
      if(target IN_LIST allowed OR (target MATCHES "^pc/" AND "pc" IN_LIST allowed))
        set(ok TRUE)
      endif()
      if(NOT ok)
        message(SEND_ERROR "${f}: includes ${path}: ${folder}/ may include only ${allowed}")
        math(EXPR bad "${bad} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad EQUAL 0)
  message(STATUS "layers: every include goes down")
endif()
