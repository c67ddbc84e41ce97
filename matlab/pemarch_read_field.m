function field = pemarch_read_field(file, grid)
%PEMARCH_READ_FIELD  The field file of run mode 1 (unit 3, fort.3) on its ranges and depths.
%   FIELD = PEMARCH_READ_FIELD(FILE, INPUT) takes the grid from the run's input file
%   INPUT; FIELD = PEMARCH_READ_FIELD(FILE, GRID) from a struct with the fields dr,
%   range_decim, depth_step and depth_decim.  FIELD has
%     range_m   1 x records: record k stands at output k x range_decim, the outputs
%               at dr, 2 dr, ... as the program sums them in single precision
%     depth_m   samples x 1: sample j at depth (j x depth_decim - 1) x depth_step
%     pressure  samples x records, complex single (depth x range, as pcolor wants it,
%               and as ncread gives the NetCDF file of pemarch-export)
%     tl        samples x records, -20 log10 |p| in dB re 1 m, NaN where p is zero
%   so that pcolor(field.range_m / 1000, field.depth_m, field.tl) draws it.
pemarch_expect_kind(file, 'field');
if ischar(grid)
  input_file = grid;
  grid = pemarch_read_input_head(input_file);
end
records = pemarch_read_records(file, 1);
if isempty(records) || numel(records{1}) ~= 4
  error('pemarch:format', '%s: record 1: expected one integer, the number of samples per record', file);
end
n_samples = double(typecast(records{1}, 'int32'));
if exist('input_file', 'var')
  n_plot = fix(double(grid.depth_plot) / double(grid.depth_step) - 0.5);
  expected = max(0, fix(n_plot / grid.depth_decim));
  if expected ~= n_samples
    error('pemarch:format', '%s: record 1: %d samples per record, but the input %s gives %d: the files are not of one run', ...
          file, n_samples, input_file, expected);
  end
end
n_records = numel(records) - 1;
pressure = complex(zeros(n_samples, n_records, 'single'));
for k = 1:n_records
  data = records{k + 1};
  if numel(data) ~= 8 * n_samples
    error('pemarch:format', '%s: record %d: length %d, expected %d (%d complex samples)', ...
          file, k + 1, numel(data), 8 * n_samples, n_samples);
  end
  parts = typecast(data, 'single');
  pressure(:, k) = complex(parts(1:2:end), parts(2:2:end));
end
outputs = zeros(1, n_records * grid.range_decim, 'single');
r = single(0);
for k = 1:numel(outputs)
  r = r + single(grid.dr);  % the program's sum, in single precision
  outputs(k) = r;
end
field.range_m = double(outputs(grid.range_decim:grid.range_decim:end));
field.depth_m = ((1:n_samples)' * grid.depth_decim - 1) * double(single(grid.depth_step));
field.pressure = pressure;
field.tl = pemarch_tl(pressure);
end
