#include "linecount.h"
