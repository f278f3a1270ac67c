#include "textimport.h"
