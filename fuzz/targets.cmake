# The fuzz targets: every fuzz/*.cpp but the shared support and the replay driver, each defining
# LLVMFuzzerTestOneInput.
file(GLOB QUORBIN_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
list(FILTER QUORBIN_FUZZ_SOURCES EXCLUDE REGEX "/(support|replay_main)\\.cpp$")
set(QUORBIN_FUZZ_TARGETS "")
foreach(source IN LISTS QUORBIN_FUZZ_SOURCES)
  get_filename_component(name ${source} NAME_WE)
  list(APPEND QUORBIN_FUZZ_TARGETS ${name})
endforeach()
