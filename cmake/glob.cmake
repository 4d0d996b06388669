# corvane_glob(VAR DIR PATTERN): VAR is the files of DIR whose names match PATTERN. The build folder
# configures itself again when a file is added to DIR or removed from it (the folder's modification
# time changes), and an edit of a listed file is a change of the targets that depend on it. Unlike
# file(GLOB CONFIGURE_DEPENDS), nothing is re-checked on every build, so an up-to-date build has
# nothing to do and says nothing (tools/build.sh).
function(corvane_glob var dir pattern)
  cmake_path(ABSOLUTE_PATH dir NORMALIZE) # one name per folder, however it was reached
  file(GLOB files ${dir}/${pattern})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dir})
  set(${var} ${files} PARENT_SCOPE)
endfunction()
