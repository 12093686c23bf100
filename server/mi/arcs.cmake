# Thin, filled, wide and dashed arcs: the ellipse stepping, the quadrant sweep with its
# span accumulator, the ellipse span cache, arc lists, caps and joins.
add_library(tiv_mi_arcs OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/mizerarc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mifillarc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/miarc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/miarcspans.cpp
  ${CMAKE_CURRENT_LIST_DIR}/miarcgeom.cpp
  ${CMAKE_CURRENT_LIST_DIR}/miarcjoin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/miarclist.cpp
  ${CMAKE_CURRENT_LIST_DIR}/miellipse.cpp
)
list(APPEND TIV_MI_PARTS tiv_mi_arcs)
