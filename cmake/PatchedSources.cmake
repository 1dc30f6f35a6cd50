# ombrion_patched_sources(<sources> <patch folder> <output>): copies the pristine sources of a
# library kept in the tree, applies the folder's *.patch files in the order of their names with
# GNU patch (-p1) and leaves the result in <output>. The configure step fails, naming the patch,
# when one does not apply cleanly: a library built without its change must not be taken for one
# with it. A file of <output> is rewritten only where its patched text changed, so configuring
# again rebuilds nothing.
#
# Also runs as a script, as the test of the patches does:
#   cmake -DSOURCES=<dir> -DPATCHES=<dir> -DOUTPUT=<dir> -P PatchedSources.cmake
function(ombrion_patched_sources p_Sources p_Patches p_Output)
    find_program(PATCH_EXECUTABLE patch)
    if(NOT PATCH_EXECUTABLE)
        message(FATAL_ERROR "GNU patch is needed to apply ${p_Patches} (Debian's package 'patch').")
    endif()
    set(work "${p_Output}.patching")
    file(REMOVE_RECURSE "${work}")
    file(GLOB_RECURSE pristine RELATIVE "${p_Sources}" "${p_Sources}/*")
    list(FILTER pristine EXCLUDE REGEX "^patches/|^CMakeLists.txt$|^README")
    foreach(name IN LISTS pristine)
        configure_file("${p_Sources}/${name}" "${work}/${name}" COPYONLY)
    endforeach()
    file(GLOB patches "${p_Patches}/*.patch")
    list(SORT patches)
    if(NOT patches)
        message(FATAL_ERROR "No patch in ${p_Patches}: the library would be built unchanged.")
    endif()
    if(NOT CMAKE_SCRIPT_MODE_FILE)
        # A changed patch or source configures again.
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patches})
    endif()
    foreach(patch IN LISTS patches)
        # --forward refuses a patch that is applied already; no .orig or .rej files are left.
        execute_process(COMMAND "${PATCH_EXECUTABLE}" -p1 --batch --forward --no-backup-if-mismatch
                                --reject-file=- -d "${work}" -i "${patch}"
                        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "The patch ${patch} does not apply to the sources in ${p_Sources}:\n${output}")
        endif()
    endforeach()
    file(GLOB_RECURSE patched RELATIVE "${work}" "${work}/*")
    foreach(name IN LISTS patched)
        execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${work}/${name}" "${p_Output}/${name}"
                        RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "Could not write ${p_Output}/${name}.")
        endif()
    endforeach()
    file(REMOVE_RECURSE "${work}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    ombrion_patched_sources("${SOURCES}" "${PATCHES}" "${OUTPUT}")
endif()
