#include "extraction/edge_extraction.h"
