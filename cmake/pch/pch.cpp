// Carries the shared precompiled headers (cmake/pch.cmake); compiles to nothing.
