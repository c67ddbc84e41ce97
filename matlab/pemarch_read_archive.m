function archive = pemarch_read_archive(file, n_elem)
%PEMARCH_READ_ARCHIVE  The results archive of run mode 3 (ARYRESPd.res): its written records.
%   ARCHIVE = PEMARCH_READ_ARCHIVE(FILE) reads record 1 (the grid of cells) and every
%   record that a run wrote, a bounded slab of records at a time, so that an archive
%   whose axes declare a huge grid reads in proportion to its file.  The element
%   count is that of the signature that pemarch-archive create writes in record 1,
%   else it follows from the file's length (the count for which it holds its whole
%   grid, or the only count whose records fill it); for an archive of another tool
%   shorter than its grid give it: PEMARCH_READ_ARCHIVE(FILE, N_ELEM).  ARCHIVE has
%     grid        20 x 1 single, record 1
%     range_axis, freq_axis, depth_axis   [first last count] of each axis, as record 1
%                 stores them (km, Hz, m; first and last are the lower edges of the
%                 first and the last cell)
%     shape       [headings frequencies depths ranges], the cells on each axis
%     n_elem      the element count
%     records     K x 1, the numbers of the written records (from 2)
%     cells       K x 4, their cells [heading frequency depth range], from 1
%     header      20 x K single: entry 2 the heading, 3 the frequency (Hz), 4 the
%                 range (m), 5 the source depth (m) that the run stored
%     pressure    n_elem x K complex single
%     tl          n_elem x K, -20 log10 |p| in dB re 1 m
pemarch_expect_kind(file, 'archive');
fid = fopen(file, 'r', 'ieee-le');
if fid < 0
  error('pemarch:noFile', '%s: cannot open the file', file);
end
cleanup = onCleanup(@() fclose(fid));
fseek(fid, 0, 'eof');
bytes = ftell(fid);
fseek(fid, 0, 'bof');
first = fread(fid, 96, 'uint8=>uint8');
fseek(fid, 0, 'bof');
grid = fread(fid, 20, 'single=>single');
if numel(grid) < 20
  error('pemarch:format', '%s: record 1: cut short: %d bytes, record 1 needs 80', file, bytes);
end
if fix(double(grid(1))) ~= 1
  error('pemarch:format', '%s: record 1: no grid: the marker is %g, expected 1', file, grid(1));
end
archive.grid = grid;
archive.range_axis = double([grid(2) grid(3) fix(grid(4))]);
archive.freq_axis = double([grid(5) grid(6) fix(grid(7))]);
archive.depth_axis = double([grid(8) grid(9) fix(grid(10))]);
n_heading = 360;
if fix(double(grid(13))) == 1
  n_heading = 1;
end
archive.shape = [n_heading archive.freq_axis(3) archive.depth_axis(3) archive.range_axis(3)];
if any(archive.shape < 1)
  error('pemarch:format', '%s: record 1: an axis has fewer than one cell', file);
end
n_records = 1 + prod(archive.shape);
signed = signed_count(first);
if nargin >= 2 && ~isempty(signed) && signed ~= n_elem
  error('pemarch:format', '%s: record 1: made for %d elements (its signature in record 1), not %d', ...
        file, signed, n_elem);
end
if nargin < 2
  if ~isempty(signed)
    n_elem = signed;
  else
    n_elem = element_count(file, bytes, n_records);
  end
end
archive.n_elem = n_elem;
record = 80 + 8 * n_elem;
if mod(bytes, record) ~= 0 || bytes / record > n_records
  error('pemarch:format', '%s: %d bytes are no whole number of records of %d elements within its grid of %d records', ...
        file, bytes, n_elem, n_records);
end
numbers = zeros(0, 1);
header = zeros(20, 0, 'single');
pressure = complex(zeros(n_elem, 0, 'single'));
per_slab = max(1, floor(2^23 / record));
for first = 1:per_slab:(bytes / record - 1)  % zero-based record numbers after record 1
  count = min(per_slab, bytes / record - first);
  fseek(fid, first * record, 'bof');
  slab = reshape(fread(fid, count * record / 4, 'single=>single'), record / 4, count);
  keep = find(slab(1, :) ~= 0);
  numbers = [numbers; first + keep(:)]; %#ok<AGROW>
  header = [header, slab(1:20, keep)]; %#ok<AGROW>
  pressure = [pressure, complex(slab(21:2:end, keep), slab(22:2:end, keep))]; %#ok<AGROW>
end
archive.records = numbers;
k = numbers - 2;
nf = archive.shape(2); nd = archive.shape(3); nr = archive.shape(4);
archive.cells = [floor(k / (nr * nd * nf)), mod(floor(k / (nr * nd)), nf), ...
                 mod(floor(k / nr), nd), mod(k, nr)] + 1;
archive.header = header;
archive.pressure = pressure;
archive.tl = pemarch_tl(pressure);
end

function count = signed_count(first)
% The element count of the signature after record 1's header (magic text, count,
% 32-bit FNV-1a checksum of the 92 bytes before it), or [] when there is none.
count = [];
if numel(first) < 96 || ~isequal(first(81:88)', uint8(['PEMARCH' 1]))
  return
end
hash = uint64(2166136261);
for k = 1:92
  hash = bitand(bitxor(hash, uint64(first(k))) * uint64(16777619), uint64(4294967295));
end
if hash ~= uint64(typecast(first(93:96), 'uint32'))
  return
end
value = double(typecast(first(89:92), 'int32'));
if value >= 2 && value <= 100
  count = value;
end
end

function n_elem = element_count(file, bytes, n_records)
% The element count that the file's length gives.
fits = [];
for n = 0:100
  record = 80 + 8 * n;
  if bytes == n_records * record
    n_elem = n;
    return
  end
  if mod(bytes, record) == 0 && bytes / record <= n_records
    fits(end + 1) = n; %#ok<AGROW>
  end
end
if numel(fits) == 1
  n_elem = fits;
elseif isempty(fits)
  error('pemarch:format', '%s: %d bytes fit no element count for the %d records of its grid', ...
        file, bytes, n_records);
else
  error('pemarch:format', '%s: %d bytes hold fewer records than the %d of its grid, and fit records of %s elements: give n_elem', ...
        file, bytes, n_records, strjoin(arrayfun(@num2str, fits, 'UniformOutput', false), ', '));
end
end
