# A manual page with the project's version in its title line: cmake -DIN= -DOUT= -DVERSION= -P
file(READ ${IN} text)
string(REGEX REPLACE "\"ZORVANE [0-9][0-9.]*\"" "\"ZORVANE ${VERSION}\"" text "${text}")
file(WRITE ${OUT} "${text}")
