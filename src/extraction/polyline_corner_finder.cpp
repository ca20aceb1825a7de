#include "extraction/polyline_corner_finder.h"
