// delimiter
