# The rendering core: band regions, span clipping, span groups, polygon fills and the
# point, rectangle and segment reductions.
add_library(tiv_mi_core OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/miregion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mispans.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mispangroup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mipolyedge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mipolycon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mipolygen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mifillpoly.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mifillsubpixel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mipolypnt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mipolyrect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mipolyseg.cpp
)
list(APPEND TIV_MI_PARTS tiv_mi_core)
