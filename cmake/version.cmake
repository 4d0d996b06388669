# The firmware's version: `git describe --tags --dirty` of the source tree (v1.2.0, v1.2.0-3-gabc1234,
# with -dirty for uncommitted changes); without a tag, the project version and the commit
# (0.1.0-gabc1234); outside a git checkout, the project version alone.
#
#   include(cmake/version.cmake) after project(): sets CORVANE_VERSION (a cache value overrides it)
#   and configures again when the checked-out commit changes.
#   cmake -P cmake/version.cmake: prints it (tools/release.sh), the project version read from
#   CMakeLists.txt.

function(corvane_describe root fallback out)
  set(version ${fallback})
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} describe --tags --dirty WORKING_DIRECTORY ${root}
      OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(NOT failed)
      set(version ${described})
    else()
      execute_process(COMMAND ${GIT_EXECUTABLE} describe --always --dirty --abbrev=7 WORKING_DIRECTORY ${root}
        OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
      if(NOT failed)
        set(version ${fallback}-g${commit})
      endif()
    endif()
  endif()
  set(${out} ${version} PARENT_SCOPE)
endfunction()

# The files git changes when another commit is checked out or made: HEAD, the branch it names.
function(corvane_git_state_files root out)
  set(files)
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir WORKING_DIRECTORY ${root}
      OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(NOT failed)
      list(APPEND files ${git_dir}/HEAD)
      execute_process(COMMAND ${GIT_EXECUTABLE} symbolic-ref -q HEAD WORKING_DIRECTORY ${root}
        OUTPUT_VARIABLE branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE detached)
      execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --git-common-dir WORKING_DIRECTORY ${root}
        OUTPUT_VARIABLE common_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      get_filename_component(common_dir ${common_dir} ABSOLUTE BASE_DIR ${root})
      if(NOT detached AND EXISTS ${common_dir}/${branch})
        list(APPEND files ${common_dir}/${branch})
      endif()
    endif()
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

get_filename_component(CORVANE_VERSION_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
if(CMAKE_SCRIPT_MODE_FILE)
  file(STRINGS ${CORVANE_VERSION_ROOT}/CMakeLists.txt declaration REGEX "^project\\(corvane VERSION ")
  string(REGEX REPLACE "^project\\(corvane VERSION ([0-9.]+) .*" "\\1" project_version "${declaration}")
  corvane_describe(${CORVANE_VERSION_ROOT} ${project_version} version)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${version})
else()
  if(NOT CORVANE_VERSION)
    corvane_describe(${CORVANE_VERSION_ROOT} ${PROJECT_VERSION} CORVANE_VERSION)
    corvane_git_state_files(${CORVANE_VERSION_ROOT} state)
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${state})
  endif()
  message(STATUS "Corvane version ${CORVANE_VERSION}")
endif()
