# service_sim_core: the simulator's platform-free part (request encoding, script parsing,
# reply decoding), built on the client library's platform-free part. Included by the tool and
# by the native tests, whichever comes first.
if(NOT TARGET service_sim_core)
  set(sim_dir ${PROJECT_SOURCE_DIR}/tools/service-sim)
  add_library(service_sim_core STATIC
    ${sim_dir}/sim_bytes.cpp ${sim_dir}/sim_request.cpp ${sim_dir}/sim_reply.cpp ${sim_dir}/sim_script.cpp)
  veskel_defaults(service_sim_core)
  target_include_directories(service_sim_core PUBLIC ${sim_dir})
  target_link_libraries(service_sim_core PUBLIC veskel_portable veskel_client_core)
endif()
