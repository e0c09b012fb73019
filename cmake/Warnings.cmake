# Warning flags for our own targets only; third-party headers come in as SYSTEM.
function(cagebreak_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(CAGEBREAK_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# Collects every .cpp below the given folders of this project (relative to the top).
function(cagebreak_glob out)
    set(files)
    foreach(dir ${ARGN})
        file(GLOB_RECURSE found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
        list(APPEND files ${found})
    endforeach()
    set(${out} ${files} PARENT_SCOPE)
endfunction()
