# Run after a GoogleTest program is built: asks it for its tests and writes
# the CTest registrations to OUT. Each suite is one CTest test (one process
# for all its tests), except suites whose name matches LONG: those are
# registered test by test and given a cost, so that CTest starts their long
# runs first and spreads them over its jobs (also without the costs of an
# earlier run, as on a fresh clone).
#
# Inputs: EXE, PREFIX, OUT, WORKDIR, LONG (a regular expression, may be empty).

execute_process(COMMAND "${EXE}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status
                TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${status}):\n${errors}")
endif()

set(script "")
set(properties [==[ENVIRONMENT "LANG=C.UTF-8;LC_ALL=C.UTF-8" WORKING_DIRECTORY]==])
macro(register name filter cost)
  string(APPEND script "add_test([==[${PREFIX}.${name}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n")
  string(APPEND script "set_tests_properties([==[${PREFIX}.${name}]==] PROPERTIES ${properties} [==[${WORKDIR}]==] COST ${cost})\n")
endmacro()

# Parameterised and typed tests carry a comment ("Name  # GetParam() = ..."):
# gone before the text is cut into lines, so that no ";" or "[" of a printed
# parameter can split or join CMake list entries.
string(REGEX REPLACE "[ \t]*#[^\n]*" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(long FALSE)
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^  ([^ ]+)$")
    if(long)
      register("${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}" 30)
    endif()
  elseif(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    set(long FALSE)
    if(NOT LONG STREQUAL "" AND suite MATCHES "${LONG}")
      set(long TRUE)
    else()
      register("${suite}" "${suite}.*" 1)
    endif()
  endif()
endforeach()

file(WRITE "${OUT}" "${script}")
