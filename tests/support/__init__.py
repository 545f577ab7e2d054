"""What every Python suite shares: where the build is, the application
layout, INI files, a clean environment, free ports, running programs,
the Wine session and the expected message texts."""
