# Checks ARCHITECTURE.md against the tree (cmake -P):
#   -D ROOT=<source dir> -D TARGETS=<file of "target|folder" lines>
# Fails when a folder the map names is gone, when a product target is not
# named in it (in backticks), or when a room is missing from it: the folder
# of a product target, or a folder of tui/src/.

file(READ "${ROOT}/ARCHITECTURE.md" map)
set(problems "")

# Every `folder/` the map names exists.
string(REGEX MATCHALL "`[a-z0-9_./-]+/`" named_folders "${map}")
list(REMOVE_DUPLICATES named_folders)
foreach(quoted IN LISTS named_folders)
  string(REGEX REPLACE "^`(.*)/`$" "\\1" folder "${quoted}")
  if(NOT IS_DIRECTORY "${ROOT}/${folder}")
    string(APPEND problems "  the map names ${folder}/, which is not in the tree\n")
  endif()
endforeach()

# Every product target is named, and its folder is a room of the map.
file(STRINGS "${TARGETS}" target_lines)
foreach(line IN LISTS target_lines)
  string(REPLACE "|" ";" fields "${line}")
  list(GET fields 0 target)
  list(GET fields 1 folder)
  string(FIND "${map}" "`${target}`" at)
  if(at EQUAL -1)
    string(APPEND problems "  the product target ${target} is not named in the map\n")
  endif()
  string(FIND "${map}" "`${folder}/`" at)
  if(at EQUAL -1)
    string(APPEND problems "  ${folder}/ (the folder of ${target}) is not a room of the map\n")
  endif()
endforeach()

# Every folder of tui/src/ is a room of the map.
file(GLOB tui_rooms LIST_DIRECTORIES true RELATIVE "${ROOT}" "${ROOT}/tui/src/*")
foreach(room IN LISTS tui_rooms)
  if(IS_DIRECTORY "${ROOT}/${room}")
    string(FIND "${map}" "`${room}/`" at)
    if(at EQUAL -1)
      string(APPEND problems "  ${room}/ is not a room of the map\n")
    endif()
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "ARCHITECTURE.md does not match the tree:\n${problems}")
endif()
message(STATUS "ARCHITECTURE.md matches the tree")
