# Deployment configuration of the client. The defaults point at the reference
# service's demo listener (server/), started by scripts/demo.
set(TAMVIK_DEMO_PORT "8787" CACHE STRING "Port of the reference service's demo listener")
set(TAMVIK_BUILD_NUMBER "20250414" CACHE STRING "Build number of this client, compared with the published one")
