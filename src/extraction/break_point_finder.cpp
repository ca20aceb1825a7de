#include "extraction/break_point_finder.h"
