// The user's default e-mail address, for the author of templates saved from
// a design. Each answers "" when there is no address.
#pragma once

#include <QString>

QString JNSendReceiveCommonDefaultEmail();
// "Full Name <address>"; the login name stands in for a missing full name.
QString JNSendReceiveCommonDefaultUserNameEmail();
