/*
 * Builds audit lines of several kinds and checks the syslog facility each is filed under, that
 * none of them holds a line break, and how a time becomes text.
 */
#include "audit_lines.h"

#include <syslog.h>

#include <gtest/gtest.h>

namespace {

TEST(AuditLinesTest, LoginsGoToTheAuthorisationFacilityTheRestToTheDaemon)
{
	const struct {
		const char* what;
		audit_line line;
		int facility;
	} cases[] = {
		{"accepted", audit_accepted_line("from p", "u", "s"), LOG_AUTH},
		{"guest", audit_accepted_line("from p", nullptr, "s"), LOG_AUTH},
		{"refused",
			audit_refused_line("from p", "u", "s",
				login_refusal::bad_user_or_password),
			LOG_AUTH},
		{"malformed",
			audit_refused_line("from p", nullptr, nullptr,
				login_refusal::malformed),
			LOG_AUTH},
		{"end", audit_end_line("from p", 1.5, 10), LOG_DAEMON},
		{"turned away",
			audit_turned_away_line("from p", turned_away::too_many_connections),
			LOG_DAEMON},
		{"cut off", audit_cut_off_line("from p", true), LOG_DAEMON},
		{"start", audit_start_line("0.0.0.0 port 4989", "a,b"), LOG_DAEMON},
		{"stop", audit_stop_line(), LOG_DAEMON},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		// A syslog priority keeps the severity in its low three bits and the facility above them;
		// the mask drops the severity.
		EXPECT_EQ(c.line.priority & LOG_FACMASK, c.facility);
		EXPECT_EQ(c.line.text.find('\n'), std::string::npos);
	}
}

TEST(AuditLinesTest, TimesAreIso8601InUtc)
{
	EXPECT_EQ(audit_time_text(0), "1970-01-01T00:00:00.000Z");
	// The argument counts milliseconds: 1234567890 whole seconds give the date and time, the
	// remaining 123 the fraction.
	EXPECT_EQ(audit_time_text(1234567890123), "2009-02-13T23:31:30.123Z");
}

}  // namespace
