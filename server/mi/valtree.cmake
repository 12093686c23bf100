# Window clip validation: the screen's ValidateTreeProc.
add_library(tiv_mi_valtree OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/mivaltree.cpp
)
list(APPEND TIV_MI_PARTS tiv_mi_valtree)
