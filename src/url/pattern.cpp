#include "url/pattern.h"
