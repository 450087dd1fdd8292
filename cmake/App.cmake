# The window application (Project1, Unit1).
