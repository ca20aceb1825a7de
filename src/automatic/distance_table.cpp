#include "automatic/distance_table.h"
