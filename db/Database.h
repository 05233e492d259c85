#pragma once

// Static helpers of the local database and the start-up of the program-wide state.
class Database
{
public:
    // Brings the local database and the program-wide state up to date; runs once at start-up.
    static void Initialize();
};
