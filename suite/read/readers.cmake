# readers.cmake - the library of suite-report's readers (the program table, the report readers, the
# folder loader and the statistics), made by one function so that the program's build and the fuzz
# build compile the same sources. The caller adds its own flags.
set(SUITE_READ_DIR ${CMAKE_CURRENT_LIST_DIR})

# suite_readers_library(name): a static library of the readers, their headers offered to its users.
function(suite_readers_library name)
    add_library(${name} STATIC
        ${SUITE_READ_DIR}/suite_text.cpp ${SUITE_READ_DIR}/programs.cpp ${SUITE_READ_DIR}/read_veskrane.cpp
        ${SUITE_READ_DIR}/read_memrate.cpp ${SUITE_READ_DIR}/read_tarnvik.cpp ${SUITE_READ_DIR}/read_status.cpp
        ${SUITE_READ_DIR}/read_run_end.cpp ${SUITE_READ_DIR}/read_conditions.cpp ${SUITE_READ_DIR}/load_results.cpp ${SUITE_READ_DIR}/stats.cpp ${SUITE_READ_DIR}/instances.cpp
        ${SUITE_READ_DIR}/elf_inspect.cpp)
    target_include_directories(${name} PUBLIC ${SUITE_READ_DIR})
endfunction()
