# The patches of third_party/libdeflate: they apply to the pristine sources and change only what
# they name; configuring fails, naming the patch, for sources they do not fit (changed, or patched
# already) and when the patches are missing.
#   cmake -DROOT=<source tree> -DWORK=<scratch folder> -P libdeflate_patches.cmake
set(script ${ROOT}/cmake/PatchedSources.cmake)
set(pristine ${ROOT}/third_party/libdeflate)
file(REMOVE_RECURSE ${WORK})

# run(<sources> <patches> <output> <result variable> <output variable>)
function(run p_Sources p_Patches p_Output p_Result p_Text)
    execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCES=${p_Sources} -DPATCHES=${p_Patches} -DOUTPUT=${p_Output}
                            -P ${script}
                    RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE text)
    set(${p_Result} ${result} PARENT_SCOPE)
    set(${p_Text} "${text}" PARENT_SCOPE)
endfunction()

function(expect_failure p_What p_Sources p_Patches p_Message)
    run(${p_Sources} ${p_Patches} ${WORK}/out-failed result text)
    if(result EQUAL 0)
        message(FATAL_ERROR "${p_What}: configuring went on")
    endif()
    string(FIND "${text}" "${p_Message}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${p_What}: no '${p_Message}' in:\n${text}")
    endif()
    message(STATUS "${p_What}: refused")
endfunction()

# The pristine sources: patched, and only deflate_compress.c and libdeflate.h differ.
run(${pristine} ${pristine}/patches ${WORK}/out result text)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the pristine sources were refused:\n${text}")
endif()
file(READ ${WORK}/out/libdeflate.h header)
string(FIND "${header}" "libdeflate_deflate_compress_joinable(" at)
if(at EQUAL -1)
    message(FATAL_ERROR "the patched libdeflate.h has no libdeflate_deflate_compress_joinable")
endif()
file(GLOB_RECURSE sources RELATIVE ${pristine} ${pristine}/lib/* ${pristine}/*.h)
foreach(name IN LISTS sources)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${pristine}/${name} ${WORK}/out/${name}
                    RESULT_VARIABLE differs)
    if(differs AND NOT name MATCHES "^(lib/deflate_compress.c|libdeflate.h)$")
        message(FATAL_ERROR "the patch changed ${name}")
    elseif(NOT differs AND name MATCHES "^(lib/deflate_compress.c|libdeflate.h)$")
        message(FATAL_ERROR "the patch left ${name} as it was")
    endif()
endforeach()
file(GLOB leftovers ${WORK}/out/*.orig ${WORK}/out/*.rej ${WORK}/out/lib/*.orig ${WORK}/out/lib/*.rej)
if(leftovers)
    message(FATAL_ERROR "patch left ${leftovers}")
endif()
message(STATUS "pristine sources: patched")

# Sources the patch does not fit: a changed line where the patch changes one.
file(COPY ${pristine}/ DESTINATION ${WORK}/changed)
file(READ ${WORK}/changed/lib/deflate_compress.c text)
string(REPLACE "ADD_BITS(is_final_block, 1);" "ADD_BITS(is_final_block != 0, 1);" text "${text}")
file(WRITE ${WORK}/changed/lib/deflate_compress.c "${text}")
expect_failure("changed sources" ${WORK}/changed ${pristine}/patches "does not apply")

# Sources that hold the change already, as if the patched files had been copied into the tree.
file(COPY ${pristine}/ DESTINATION ${WORK}/patched)
file(COPY ${WORK}/out/libdeflate.h DESTINATION ${WORK}/patched)
file(COPY ${WORK}/out/lib/deflate_compress.c DESTINATION ${WORK}/patched/lib)
expect_failure("patched sources" ${WORK}/patched ${pristine}/patches "does not apply")

# No patches: the library would be built unchanged.
file(MAKE_DIRECTORY ${WORK}/nopatches)
expect_failure("no patches" ${pristine} ${WORK}/nopatches "No patch in")

file(REMOVE_RECURSE ${WORK})
