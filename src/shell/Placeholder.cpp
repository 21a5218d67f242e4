namespace plcmon::shell { int placeholder() { return 0; } }
