#include "edges/grid_map.h"
