# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: The panel tools authors
# LodePNG comes from the distribution (liblodepng-dev, for the host and, through
# multiarch, for armhf); it is never copied into this tree.
find_path(LODEPNG_INCLUDE_DIR lodepng.h REQUIRED)
find_library(LODEPNG_LIBRARY lodepng REQUIRED)
add_library(lodepng::lodepng UNKNOWN IMPORTED)
set_target_properties(lodepng::lodepng PROPERTIES
    IMPORTED_LOCATION "${LODEPNG_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${LODEPNG_INCLUDE_DIR}")
