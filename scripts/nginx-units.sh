# Many sensor units served by one real nginx: N units on N consecutive ports of 127.0.0.1,
# each serving its own /temper.xml (7 sensors, values differing per unit).
# Sourced by kx70d-bench.sh and kx70d-soak.sh:
#   source scripts/nginx-units.sh
#   nginx_units_start FOLDER COUNT   sets NGINX_UNITS_PORT (the first unit's port) and NGINX_UNITS_PID
#   nginx_units_address INDEX        prints 127.0.0.1:PORT of unit INDEX (0-based)
#   nginx_units_stop                 stops nginx by its pid
# FOLDER must be empty and is made readable to all: nginx's worker runs as "nobody".

NGINX_UNITS_PORT=
NGINX_UNITS_PID=

# The document a unit serves, in the format kx70-unit serves: CRLF lines, a <Name> line
# followed by its <Temper> line per sensor.
nginx_units_documents() {
  local folder=$1 count=$2 first=$3
  seq "$first" $(( first + count - 1 )) | sed "s|^|$folder/units/|" | xargs mkdir -p
  awk -v folder="$folder" -v count="$count" -v first="$first" 'BEGIN {
    split("Room Cellar Outside Attic Garage Greenhouse Humidity", names, " ")
    split("21.5 12.0 8.0 26.0 15.0 30.0 50.0", means, " ")
    for (u = 0; u < count; u++) {
      dir = folder "/units/" (first + u)
      file = dir "/temper.xml"
      printf "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<Temper_xml>\r\n<Sensors>\r\n" > file
      for (s = 1; s <= 7; s++) {
        value = sprintf("%.1f", means[s] + ((u * 7 + s * 3) % 50) / 10 - 2.5)
        printf "<Name>%s</Name>\r\n<Temper>%s%s</Temper>\r\n", names[s], value, (s == 7 ? " %" : "") > file
      }
      printf "</Sensors>\r\n</Temper_xml>\r\n" > file
      close(file)
    }
  }'
}

nginx_units_config() {
  local folder=$1 count=$2 first=$3
  {
    cat <<EOF
daemon off;
pid $folder/nginx.pid;
error_log $folder/error.log error;
# One worker: its cost stays that of one process on one core, and the other core is left to
# the program being measured, the same for every program compared.
worker_processes 1;
# A listening socket per unit, and a connection per read that is under way: nginx counts
# its listening sockets among its connections, so a burst of every unit at once needs room
# for twice as many.
worker_rlimit_nofile $(( 3 * count + 4096 ));
events { worker_connections $(( 2 * count + 4096 )); }
http {
  access_log off;
  client_body_temp_path $folder/temp/body;
  proxy_temp_path $folder/temp/proxy;
  fastcgi_temp_path $folder/temp/fastcgi;
  uwsgi_temp_path $folder/temp/uwsgi;
  scgi_temp_path $folder/temp/scgi;
  types { text/xml xml; }
  keepalive_timeout 0;
  server {
EOF
    for (( u = 0; u < count; u++ )); do echo "    listen 127.0.0.1:$(( first + u ));"; done
    cat <<EOF
    root $folder/units/\$server_port;
  }
}
EOF
  } >"$folder/nginx.conf"
}

nginx_units_address() { echo "127.0.0.1:$(( NGINX_UNITS_PORT + $1 ))"; }

nginx_units_start() {
  local folder=$1 count=$2 try first waited
  chmod 755 "$folder"
  for (( try = 0; try < 10; try++ )); do
    # Below the range the system hands out to outgoing connections (32768 and up here).
    first=$(( 20000 + RANDOM % (32000 - 20000 - count) ))
    # Another run's units on these ports would answer in place of ours.
    ss -Htln "( sport >= :$first and sport < :$(( first + count )) )" | grep -q . && continue
    rm -rf "$folder/units" "$folder/temp" "$folder/error.log" "$folder/nginx.pid"
    mkdir -p "$folder/temp"
    nginx_units_documents "$folder" "$count" "$first"
    chmod -R a+rX "$folder/units"
    nginx_units_config "$folder" "$count" "$first"
    nginx -p "$folder" -e "$folder/error.log" -c "$folder/nginx.conf" 2>>"$folder/error.log" &
    NGINX_UNITS_PID=$!
    NGINX_UNITS_PORT=$first
    # nginx writes its pid file once it listens on every port, and ends when one is taken;
    # then the last unit must answer with its document.
    for (( waited = 0; waited < 200; waited++ )); do
      if [ "$(cat "$folder/nginx.pid" 2>/dev/null)" = "$NGINX_UNITS_PID" ] &&
         curl -sf -o /dev/null --max-time 1 "http://$(nginx_units_address $(( count - 1 )))/temper.xml"; then
        return 0
      fi
      kill -0 "$NGINX_UNITS_PID" 2>/dev/null || break
      sleep 0.05
    done
    nginx_units_stop
  done
  echo "nginx did not start serving $count units:" >&2
  cat "$folder/error.log" >&2
  return 1
}

nginx_units_stop() {
  [ -n "$NGINX_UNITS_PID" ] || return 0
  kill -TERM "$NGINX_UNITS_PID" 2>/dev/null || true
  wait "$NGINX_UNITS_PID" 2>/dev/null || true
  NGINX_UNITS_PID=
}
