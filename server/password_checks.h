// The costly checks of stored passwords, bounded: each takes tens of
// megabytes and a core for tens of milliseconds, so at most as many run at
// once as the machine has cores, whatever the number of logins that arrive;
// the others wait their turn.
#ifndef TAMSEL_SERVER_PASSWORD_CHECKS_H
#define TAMSEL_SERVER_PASSWORD_CHECKS_H

#include <string_view>

// check_password (stored or plain form), with the costly kind waiting for a
// free slot.
bool bounded_check_password(std::string_view stored, std::string_view offered);

// The same cost as checking a wrong password of a user, for a user name
// that does not exist, so that the answer's timing does not tell which
// names exist. Never matches.
void check_unknown_user_password(std::string_view offered);

#endif
