# asmjit compiled from Debian's source package of the installed version (scripts/fetchAsmjitSource.sh
# puts it in external/asmjit/src, git-ignored). Debian's libasmjit.a is built without -fPIC and
# cannot link into the plug-in's shared object; this one is position independent like the rest of
# the build. It defines asmjit::asmjit before any folder asks for it, so find_package(asmjit) in a
# subsystem finds the target defined and leaves it alone.
set(QV_ASMJIT_SOURCE_DIR ${PROJECT_SOURCE_DIR}/external/asmjit/src)

if(NOT EXISTS ${QV_ASMJIT_SOURCE_DIR}/CMakeLists.txt)
	message(STATUS "asmjit source missing: running scripts/fetchAsmjitSource.sh")
	execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fetchAsmjitSource.sh RESULT_VARIABLE fetchResult)
	if(NOT fetchResult EQUAL 0 OR NOT EXISTS ${QV_ASMJIT_SOURCE_DIR}/CMakeLists.txt)
		message(FATAL_ERROR "No asmjit source in ${QV_ASMJIT_SOURCE_DIR}: run scripts/setup.sh")
	endif()
endif()

set(ASMJIT_STATIC ON CACHE BOOL "" FORCE)
set(ASMJIT_TEST OFF CACHE BOOL "" FORCE)
set(ASMJIT_NO_INSTALL ON CACHE BOOL "" FORCE)
add_subdirectory(${QV_ASMJIT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/external/asmjit EXCLUDE_FROM_ALL SYSTEM)
set_target_properties(asmjit PROPERTIES POSITION_INDEPENDENT_CODE ON)
# asmjit's own sources are not ours to keep warning-free
target_compile_options(asmjit PRIVATE -w)
