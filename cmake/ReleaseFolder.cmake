# Makes the release folder and its ZIP (see WindowsRelease.cmake):
#   cmake -DPROGRAM=<exe> -DPLUGINS=<subfolder>|<dll>;... -DSEARCH_DIRS=<dir>;... -DLINKED_DLLS=<file>
#         -DSYSTEM_DLL_DIR=<dir> -DOBJDUMP=<objdump> -DFOLDER=<folder> -DZIP=<zip> -P ReleaseFolder.cmake
# A DLL that is neither found nor part of Windows stops the build: the folder would not run.
cmake_minimum_required(VERSION 3.18)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM "windows+pe")
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL "objdump")
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${OBJDUMP}")

set(dirs ${SEARCH_DIRS})
if(EXISTS "${LINKED_DLLS}")
    file(STRINGS "${LINKED_DLLS}" linked)
    foreach(dll ${linked})
        get_filename_component(dir "${dll}" DIRECTORY)
        list(APPEND dirs "${dir}")
    endforeach()
endif()

file(REMOVE_RECURSE "${FOLDER}")
file(REMOVE "${ZIP}")
file(MAKE_DIRECTORY "${FOLDER}")
file(COPY "${PROGRAM}" DESTINATION "${FOLDER}")
set(modules)
foreach(plugin ${PLUGINS})
    string(REPLACE "|" ";" parts "${plugin}")
    list(GET parts 0 subfolder)
    list(GET parts 1 path)
    file(COPY "${path}" DESTINATION "${FOLDER}/${subfolder}")
    list(APPEND modules "${path}")
endforeach()

# The system's own DLLs are left to the system; only what the search folders hold is deployed.
file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES "${PROGRAM}"
    MODULES ${modules}
    DIRECTORIES ${dirs}
    PRE_EXCLUDE_REGEXES "^api-ms-.*" "^ext-ms-.*"
    RESOLVED_DEPENDENCIES_VAR resolved
    UNRESOLVED_DEPENDENCIES_VAR unresolved)

set(missing)
foreach(name ${unresolved})
    string(TOLOWER "${name}" lower)
    if(NOT SYSTEM_DLL_DIR OR NOT EXISTS "${SYSTEM_DLL_DIR}/${lower}")
        list(APPEND missing "${name}")
    endif()
endforeach()
if(missing)
    message(FATAL_ERROR "The release folder needs DLLs that were found nowhere: ${missing} (searched: ${dirs})")
endif()
foreach(dll ${resolved})
    file(COPY "${dll}" DESTINATION "${FOLDER}")
endforeach()

get_filename_component(parent "${FOLDER}" DIRECTORY)
get_filename_component(name "${FOLDER}" NAME)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf "${ZIP}" --format=zip "${name}"
    WORKING_DIRECTORY "${parent}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "The release ZIP could not be made: ${result}")
endif()
list(LENGTH resolved count)
message(STATUS "Release: ${FOLDER} (the program, ${count} DLLs, the plugins) and ${ZIP}")
