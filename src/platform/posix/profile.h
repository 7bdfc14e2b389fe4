// Private-profile reading on the host: the files read so far are kept parsed while they stay
// unchanged.
#pragma once

// Drops every parsed profile file: another image must be read afresh.
void ForgetProfileCache();
