#include "extraction/mask_boundary_tracer.h"
