"""The atlas's page in headless Chromium."""
