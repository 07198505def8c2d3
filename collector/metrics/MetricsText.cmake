# kx70_metrics_text: the metrics text and the status page, rendered from a snapshot. Pure:
# no Qt, no I/O, so the fuzz build takes it as it is.
add_library(kx70_metrics_text STATIC ${CMAKE_CURRENT_LIST_DIR}/MetricsExposition.cpp
            ${CMAKE_CURRENT_LIST_DIR}/StatusPage.cpp ${CMAKE_CURRENT_LIST_DIR}/SensorQuantities.cpp
            ${CMAKE_CURRENT_LIST_DIR}/OpenMetrics.cpp)
target_link_libraries(kx70_metrics_text PUBLIC kx70_core)
