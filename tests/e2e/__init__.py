"""The real program with real key events, on each desktop of the bench."""
