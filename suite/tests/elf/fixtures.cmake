# fixtures.cmake - the small programs made for the ELF inspection tests and the fuzz seeds.

# elf_fixture(list dir name compiler source flags...): makes dir/name from source with compiler and
# flags, and appends it to list; nothing when the compiler was not found.
function(elf_fixture list dir name compiler source)
    if(compiler)
        add_custom_command(OUTPUT ${dir}/${name}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
            COMMAND ${compiler} -O2 ${source} ${ARGN} -o ${dir}/${name}
            DEPENDS ${source} VERBATIM)
        set(${list} ${${list}} ${dir}/${name} PARENT_SCOPE)
    endif()
endfunction()
