# Copies an ES module from FROM to TO with its bare import of "mediabunny"
# pointed at ./mediabunny.js beside it.
file(READ ${FROM} text)
string(REPLACE "from\"mediabunny\"" "from\"./mediabunny.js\"" text "${text}")
string(REPLACE "from \"mediabunny\"" "from \"./mediabunny.js\"" text "${text}")
file(WRITE ${TO} "${text}")
