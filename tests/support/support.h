// Everything of the test support at once.
#pragma once

#include "support/files.h"
#include "support/media_files.h"
#include "support/run_headless.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/test_host.h"
