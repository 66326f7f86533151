// An account with every field filled, for the tests of the settings and of
// the account dialog.
#pragma once

#include <string>

#include "mail/UOptions.h"

// Ann Example's account named `name`: POP3 on pop.example.org:995 with APOP,
// password "s3cret", teal, not active.
TAccount SampleAccount(const std::string& name);
