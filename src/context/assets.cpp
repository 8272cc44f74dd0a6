// Placeholder until the assets land.
