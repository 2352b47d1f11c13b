# The corpus replay: each fuzz target built with a plain main() that runs it once on every file
# of its committed corpus (fuzz/corpus/<target>/). Needs no clang, so it runs with the tests,
# under the same sanitizers. Included from tests/CMakeLists.txt.
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)

add_library(fuzz_replay_support STATIC ${CMAKE_CURRENT_LIST_DIR}/support.cpp)
target_link_libraries(fuzz_replay_support PUBLIC pipeline)

foreach(target IN LISTS QUORBIN_FUZZ_TARGETS)
  add_executable(replay_${target} ${CMAKE_CURRENT_LIST_DIR}/${target}.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp)
  target_link_libraries(replay_${target} PRIVATE fuzz_replay_support)
  add_test(NAME fuzz_replay.${target}
           COMMAND replay_${target} ${CMAKE_CURRENT_LIST_DIR}/corpus/${target})
  set_tests_properties(fuzz_replay.${target} PROPERTIES TIMEOUT 300)
endforeach()
