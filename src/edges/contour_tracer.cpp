#include "edges/contour_tracer.h"
